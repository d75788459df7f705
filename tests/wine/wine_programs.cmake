# Test programs of the Windows front end, run under Wine by
# tests/wine/run_gui_tests.py: the dialog demo, and the same program with
# the unsafe library loading that the planted-library test must catch.
qbx_win32_program(dialog_demo ${CMAKE_SOURCE_DIR}/tests/wine/dialog_demo.cpp)
qbx_win32_program(dialog_demo_unsafe_dll ${CMAKE_SOURCE_DIR}/tests/wine/dialog_demo.cpp
                  UNSAFE_DLL_LOADING)

# Helpers of the harness that drives the real module: a watcher that lists
# the windows of other processes, and a payload program for Setup and
# shortcuts.
add_executable(window_spy ${CMAKE_SOURCE_DIR}/tests/wine/window_spy.cpp)
target_link_options(window_spy PRIVATE -static -s)
# A windows-subsystem program like a real Setup: a console one would get
# Wine's console host, which lingers in the program's folder and keeps it
# from being removed.
add_executable(setup_marker WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/setup_marker.cpp)
target_link_options(setup_marker PRIVATE -static -s)
# Makes security descriptors for the packer and reads them back from
# installed files.
add_executable(security_probe ${CMAKE_SOURCE_DIR}/tests/wine/security_probe.cpp)
target_compile_options(security_probe PRIVATE -municode)
target_link_options(security_probe PRIVATE -static -s -municode)
target_link_libraries(security_probe PRIVATE advapi32)
# Reads a program's icon, side picture and file properties back through the
# system (the branding tests).
add_executable(resource_probe ${CMAKE_SOURCE_DIR}/tests/wine/resource_probe.cpp)
target_link_options(resource_probe PRIVATE -static -s)
target_link_libraries(resource_probe PRIVATE version shell32 gdi32)
