/*
 * Points loadMessage at the module's string table: useStringTable stores the instance that
 * loadFromStringTable reads, and a missing id gives an empty text.
 */
#include "ui/win32/string_table_source.h"

#include "base/messages.h"

namespace qbx::win32 {
namespace {

HINSTANCE stringInstance = nullptr;

void loadFromStringTable(int32_t id, char* out, int32_t outSize) {
  out[0] = 0;
  if (LoadStringA(stringInstance, static_cast<UINT>(id), out, outSize) <= 0) out[0] = 0;
}

}  // namespace

void useStringTable(HINSTANCE instance) {
  stringInstance = instance;
  setMessageSource(loadFromStringTable);
}

}  // namespace qbx::win32
