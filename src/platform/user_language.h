// The languages the user reads, and the code page the system shows narrow
// text in: what a multi-language installer picks its translation by.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

// The code page of UTF-8 text.
inline constexpr uint32_t kUtf8CodePage = 65001;

// The user's interface languages as BCP 47 tags ("de-DE", "pt-BR", "en"),
// most preferred first, separated by ':' and cut to fit (terminated). Empty
// when the system says nothing.
void userLanguages(char* out, size_t size);

// The code page in which the system shows the module's narrow texts: the
// ANSI code page on Windows, UTF-8 elsewhere.
uint32_t displayCodePage();

}  // namespace qbx
