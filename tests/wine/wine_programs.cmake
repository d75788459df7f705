# Test programs of the Windows front end, run under Wine by
# tests/wine/run_gui_tests.py: the dialog demo, and the same program with
# the unsafe library loading that the planted-library test must catch.
qbx_win32_program(dialog_demo ${CMAKE_SOURCE_DIR}/tests/wine/dialog_demo.cpp)
qbx_win32_program(dialog_demo_unsafe_dll ${CMAKE_SOURCE_DIR}/tests/wine/dialog_demo.cpp
                  UNSAFE_DLL_LOADING)

# Helpers of the harness that drives the real module: a watcher that lists
# the windows of other processes, and a payload program for Setup and
# shortcuts.
foreach(helper window_spy setup_marker)
  add_executable(${helper} ${CMAKE_SOURCE_DIR}/tests/wine/${helper}.cpp)
  target_link_options(${helper} PRIVATE -static -s)
endforeach()
