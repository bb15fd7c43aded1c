# Modules built with the project's control framework.
#
#   sonavel_add_resources(target description [INCLUDE_DIRS dir...] [DEPENDS file-or-target...])
#     Compiles a resource description (a simplified .rc script, see tools/sonavel-rc/Parser.h)
#     with sonavel-rc into a source of `target` that carries the resource table the module
#     exports as SonavelModuleResources. Files the description names are looked for next to it,
#     then in INCLUDE_DIRS; DEPENDS names generated inputs (a type library made at build time).
#
#   sonavel_link_framework(target)
#     Links the framework's per-module part into a module: its own module state and the hooks
#     that run its application's InitInstance after its static objects are constructed and
#     ExitInstance before they are destroyed. Link it into modules only, never into programs.
#     It links with the keyword form (PRIVATE), so the module's other target_link_libraries
#     calls must use keywords too.

# The resource compiler runs on the build machine while the project builds.
file(GLOB SONAVEL_RC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/sonavel-rc/*.cpp)
add_executable(sonavel-rc ${SONAVEL_RC_SOURCES})
target_include_directories(sonavel-rc PRIVATE ${PROJECT_SOURCE_DIR}/platform)

function(sonavel_add_resources target description)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS;DEPENDS" ${ARGN})
  get_filename_component(input ${description} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${description} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}-${stem}-resources.cpp)
  set(includes "")
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND includes -I ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND sonavel-rc ${includes} --depfile ${output}.d -o ${output} ${input}
    DEPENDS sonavel-rc ${input} ${ARG_DEPENDS}
    DEPFILE ${output}.d
    COMMENT "Compiling resources ${description}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # The generated source includes win32/Resource.h.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform)
endfunction()

add_library(sonavel-afx-module STATIC ${PROJECT_SOURCE_DIR}/platform/afxmodule/StaticModule.cpp)
target_link_libraries(sonavel-afx-module PUBLIC sonavel-platform)
set_target_properties(sonavel-afx-module PROPERTIES CXX_VISIBILITY_PRESET hidden)

function(sonavel_link_framework target)
  target_link_libraries(${target} PRIVATE sonavel-afx-module)
endfunction()
