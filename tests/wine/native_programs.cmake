# Native helpers of the Wine harness (tests/wine/run_installer_tests.py),
# placed beside qbxpack: an installer writer for encrypted entries.
if(TARGET qbxpack_lib)
  add_executable(encrypted_installer ${CMAKE_SOURCE_DIR}/tests/wine/encrypted_installer.cpp)
  target_link_libraries(encrypted_installer PRIVATE qbxpack_lib qbx_core)
  set_target_properties(encrypted_installer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
