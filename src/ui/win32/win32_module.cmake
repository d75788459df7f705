# The Windows module: the front end as a library (shared with the test
# programs under tests/wine), the entry point, and the resources with the
# string table generated from src/base/messages.def.

option(QBX_TEST_NO_DLL_HARDENING
  "Test builds only: load libraries by the default search order (unsafe)" OFF)

set(QBX_WIN32_DIR ${CMAKE_SOURCE_DIR}/src/ui/win32)
set(QBX_RESOURCE_DIR ${QBX_WIN32_DIR}/resources)
set(QBX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(QBX_MODULE_RC ${QBX_RESOURCE_DIR}/qbxsfx.rc)

add_custom_command(
  OUTPUT ${QBX_GENERATED_DIR}/string_table.rc
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/src/base/messages.def
          -DOUTPUT=${QBX_GENERATED_DIR}/string_table.rc -P ${QBX_RESOURCE_DIR}/make_string_table.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/base/messages.def ${QBX_RESOURCE_DIR}/make_string_table.cmake
  COMMENT "Generating the string table")
# The two manifests, from one template: only the requested execution level
# differs. Each level gets a folder with its manifest and the resource
# script that embeds it (module_variant.rc, included by qbxsfx.rc).
foreach(level asInvoker requireAdministrator)
  set(QBX_EXECUTION_LEVEL ${level})
  configure_file(${QBX_RESOURCE_DIR}/qbxsfx.manifest ${QBX_GENERATED_DIR}/${level}/qbxsfx.manifest @ONLY)
  file(WRITE ${QBX_GENERATED_DIR}/${level}/module_variant.rc.in
    "#define QBX_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0\n"
    "#define QBX_VERSION_TEXT \"${PROJECT_VERSION}\"\n"
    "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${QBX_GENERATED_DIR}/${level}/qbxsfx.manifest\"\n")
  configure_file(${QBX_GENERATED_DIR}/${level}/module_variant.rc.in ${QBX_GENERATED_DIR}/${level}/module_variant.rc COPYONLY)
endforeach()
set_source_files_properties(${QBX_MODULE_RC} PROPERTIES OBJECT_DEPENDS
  "${QBX_GENERATED_DIR}/string_table.rc;${QBX_RESOURCE_DIR}/dialogs.rc;${QBX_RESOURCE_DIR}/qbxsfx.ico;${QBX_RESOURCE_DIR}/qbxsfx.bmp;${QBX_GENERATED_DIR}/asInvoker/qbxsfx.manifest;${QBX_GENERATED_DIR}/requireAdministrator/qbxsfx.manifest;${QBX_WIN32_DIR}/dialog_ids.h")

# i686: the module's code carries no DWARF unwind tables. It is built without
# exceptions, so nothing ever unwinds through it, and the tables were some
# 16 KiB of the module. (x86-64 keeps its table-based unwind data, which the
# system's own stack walking uses.)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  foreach(lib qbx_base qbx_platform qbx_policy qbx_crypto qbx_decode qbx_archive qbx_extract qbx_driver)
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        target_compile_options(${lib} PRIVATE -fno-asynchronous-unwind-tables)
      endif()
    endif()
  endforeach()
  set(QBX_UI_FLAGS -fno-asynchronous-unwind-tables)
endif()

file(GLOB qbx_ui_srcs CONFIGURE_DEPENDS ${QBX_WIN32_DIR}/*.cpp)
list(FILTER qbx_ui_srcs EXCLUDE REGEX "/(win_main|dll_loading|allocation)\\.cpp$")
add_library(qbx_ui_win32 STATIC ${qbx_ui_srcs})
target_compile_options(qbx_ui_win32 PRIVATE ${QBX_MODULE_FLAGS} ${QBX_UI_FLAGS})
target_link_libraries(qbx_ui_win32 PUBLIC qbx_core comctl32 comdlg32 gdi32 ole32 oleaut32 uuid)

# An executable of the front end: entry source, the library-loading code
# (hardened unless unsafe is given), the heap-based operator new (linked as
# an object so that it always replaces the library's) and the resources,
# with the manifest of the execution level asked for (asInvoker by default).
function(qbx_win32_program name entry)
  cmake_parse_arguments(P "UNSAFE_DLL_LOADING" "EXECUTION_LEVEL" "" ${ARGN})
  if(NOT P_EXECUTION_LEVEL)
    set(P_EXECUTION_LEVEL asInvoker)
  endif()
  add_executable(${name} WIN32 ${entry} ${QBX_WIN32_DIR}/dll_loading.cpp
    ${QBX_WIN32_DIR}/allocation.cpp ${CMAKE_SOURCE_DIR}/src/ui/module_identity_record.cpp ${QBX_MODULE_RC})
  target_include_directories(${name} PRIVATE ${QBX_WIN32_DIR} ${QBX_RESOURCE_DIR}
    ${QBX_GENERATED_DIR}/${P_EXECUTION_LEVEL} ${QBX_GENERATED_DIR})
  target_compile_options(${name} PRIVATE ${QBX_MODULE_FLAGS} ${QBX_UI_FLAGS})
  target_link_libraries(${name} PRIVATE qbx_ui_win32)
  # One partition: the whole program is optimised as one unit, which gives
  # the smallest code and the same output whatever the number of jobs.
  target_link_options(${name} PRIVATE -static -s -Wl,--gc-sections -flto -flto-partition=one)
  if(P_UNSAFE_DLL_LOADING)
    target_compile_definitions(${name} PRIVATE QBX_TEST_NO_DLL_HARDENING)
  endif()
endfunction()

if(QBX_TEST_NO_DLL_HARDENING)
  qbx_win32_program(qbxsfx ${QBX_WIN32_DIR}/win_main.cpp UNSAFE_DLL_LOADING)
else()
  qbx_win32_program(qbxsfx ${QBX_WIN32_DIR}/win_main.cpp)
endif()
set_target_properties(qbxsfx PROPERTIES OUTPUT_NAME qbxsfx SUFFIX .exe)

# The same module asking for administrator rights (requireAdministrator): for
# installers that write below the Program Files folder.
if(QBX_TEST_NO_DLL_HARDENING)
  qbx_win32_program(qbxsfx-admin ${QBX_WIN32_DIR}/win_main.cpp UNSAFE_DLL_LOADING EXECUTION_LEVEL requireAdministrator)
else()
  qbx_win32_program(qbxsfx-admin ${QBX_WIN32_DIR}/win_main.cpp EXECUTION_LEVEL requireAdministrator)
endif()
set_target_properties(qbxsfx-admin PROPERTIES OUTPUT_NAME qbxsfx-admin SUFFIX .exe)

if(QBX_BUILD_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/wine_programs.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/wine/wine_programs.cmake)
endif()
