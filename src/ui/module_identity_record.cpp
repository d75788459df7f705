// The identity record of the module being built (layout in
// driver/module_identity.h). Compiled into the module executables only, never
// into a library: a program that merely links the core (the packer, the
// tests) must not look like a module.
#include "driver/module_identity.h"

#ifndef QBX_VERSION
#error "QBX_VERSION comes from the project version in CMakeLists.txt"
#endif

#if defined(_WIN32) && defined(__x86_64__)
#define QBX_MODULE_KIND ModuleKind::Windows64
#elif defined(_WIN32) && defined(__i386__)
#define QBX_MODULE_KIND ModuleKind::Windows32
#elif defined(__linux__) && defined(__x86_64__)
#define QBX_MODULE_KIND ModuleKind::Linux64
#else
#define QBX_MODULE_KIND ModuleKind::Unknown
#endif

namespace qbx {

// "used" keeps the compiler from dropping it; the module's entry point
// refers to it through ownModuleIdentity, which keeps the linker's section
// garbage collection from dropping it.
__attribute__((section(".qbxid"), used)) const ModuleIdentityRecord kOwnIdentity = {
    "qbxsfx-identity", sizeof(ModuleIdentityRecord), static_cast<uint8_t>(QBX_MODULE_KIND), {0, 0, 0}, QBX_VERSION};

const ModuleIdentityRecord& ownModuleIdentity() { return kOwnIdentity; }

}  // namespace qbx
