/* Linked into the Linux release module (make dist) so that it runs with any
 * C library from glibc 2.17 on, although it is built against a newer one.
 * The few symbols the newer library versions are bound to the oldest
 * versions that do the same work (the linker's --wrap sends our calls
 * here):
 *   - stat64, lstat64, fstat64, fstatat64 (2.33) are the old __xstat64
 *     family with the structure version 1, as the older headers called them;
 *   - __libc_start_main (2.34) is the 2.2.5 entry, given an init function
 *     that runs the program's constructors (newer start files pass none and
 *     leave that to the library, which an older library does not do);
 *   - __libc_single_threaded (2.32) is defined here as 0: the C++ library
 *     then always takes its thread-safe paths.
 * The packer needs none of this: it is linked statically. */
#define _GNU_SOURCE 1
#include <stddef.h>
#include <sys/stat.h>

extern int compat_xstat64(int ver, const char* path, struct stat64* buf);
extern int compat_lxstat64(int ver, const char* path, struct stat64* buf);
extern int compat_fxstat64(int ver, int fd, struct stat64* buf);
extern int compat_fxstatat64(int ver, int dirfd, const char* path, struct stat64* buf, int flags);
__asm__(".symver compat_xstat64,__xstat64@GLIBC_2.2.5");
__asm__(".symver compat_lxstat64,__lxstat64@GLIBC_2.2.5");
__asm__(".symver compat_fxstat64,__fxstat64@GLIBC_2.2.5");
__asm__(".symver compat_fxstatat64,__fxstatat64@GLIBC_2.4");

int __wrap_stat64(const char* path, struct stat64* buf) { return compat_xstat64(1, path, buf); }
int __wrap_lstat64(const char* path, struct stat64* buf) { return compat_lxstat64(1, path, buf); }
int __wrap_fstat64(int fd, struct stat64* buf) { return compat_fxstat64(1, fd, buf); }
int __wrap_fstatat64(int dirfd, const char* path, struct stat64* buf, int flags) {
  return compat_fxstatat64(1, dirfd, path, buf, flags);
}

char __libc_single_threaded = 0;

typedef int (*main_function)(int, char**, char**);
typedef void (*init_function)(int, char**, char**);
extern int compat_libc_start_main(main_function main, int argc, char** argv, init_function init,
                                  void (*fini)(void), void (*rtld_fini)(void), void* stack_end);
__asm__(".symver compat_libc_start_main,__libc_start_main@GLIBC_2.2.5");

extern void _init(void);
extern init_function __preinit_array_start[] __attribute__((visibility("hidden")));
extern init_function __preinit_array_end[] __attribute__((visibility("hidden")));
extern init_function __init_array_start[] __attribute__((visibility("hidden")));
extern init_function __init_array_end[] __attribute__((visibility("hidden")));

static void run_constructors(int argc, char** argv, char** envp) {
  for (init_function* f = __preinit_array_start; f < __preinit_array_end; f++) (*f)(argc, argv, envp);
  _init();
  for (init_function* f = __init_array_start; f < __init_array_end; f++) (*f)(argc, argv, envp);
}

int __wrap___libc_start_main(main_function main, int argc, char** argv, init_function init, void (*fini)(void),
                             void (*rtld_fini)(void), void* stack_end) {
  (void)init;
  (void)fini;
  return compat_libc_start_main(main, argc, argv, run_constructors, NULL, rtld_fini, stack_end);
}
