# Test programs of the Windows front end, run under Wine by
# tests/wine/run_gui_tests.py: the dialog demo, and the same program with
# the unsafe library loading that the planted-library test must catch.
qbx_win32_program(dialog_demo ${CMAKE_SOURCE_DIR}/tests/wine/dialog_demo.cpp)
qbx_win32_program(dialog_demo_unsafe_dll ${CMAKE_SOURCE_DIR}/tests/wine/dialog_demo.cpp
                  UNSAFE_DLL_LOADING)
