# Modules: in-process servers and resource modules, with or without the project's control
# framework.
#
#   sonavel_add_module(target FILE name.ext SOURCES source...
#                      [DIRECTORY dir] [HIDDEN] [EXPORTS version-script] [INCLUDE_DIRS dir...]
#                      [LINK library...] [FRAMEWORK]
#                      [RESOURCES description [RESOURCE_INCLUDE_DIRS dir...]
#                                             [RESOURCE_DEPENDS file-or-target...]])
#     A loadable module named `name.ext` exactly (no "lib"), in DIRECTORY (build/bin by default).
#     It is built without GNU unique symbols, which would keep it loaded after its last unload
#     (GCC makes inline variables such as the GUID constants unique). HIDDEN exports only what
#     its code marks or EXPORTS (a linker version script, with every symbol defined) lists.
#     LINK libraries are linked before the framework's per-module part (FRAMEWORK, see
#     sonavel_link_framework), so their static objects are constructed before InitInstance
#     runs. RESOURCES compiles a resource description into it (sonavel_add_resources).
#
#   sonavel_module_code(target [HIDDEN])
#     Builds `target`, a library linked into modules only, as a module's own code is: without
#     GNU unique symbols, and with HIDDEN exporting nothing.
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

function(sonavel_link_framework target)
  target_link_libraries(${target} PRIVATE sonavel-afx-module)
endfunction()

function(sonavel_module_code target)
  cmake_parse_arguments(ARG "HIDDEN" "" "" ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  if(ARG_HIDDEN)
    set_target_properties(${target} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

function(sonavel_add_module target)
  cmake_parse_arguments(ARG "HIDDEN;FRAMEWORK" "FILE;DIRECTORY;EXPORTS;RESOURCES"
    "SOURCES;INCLUDE_DIRS;LINK;RESOURCE_INCLUDE_DIRS;RESOURCE_DEPENDS" ${ARGN})
  if(NOT ARG_FILE OR NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sonavel_add_module(${target}): FILE and SOURCES are needed")
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  set(hidden "")
  if(ARG_HIDDEN)
    set(hidden HIDDEN)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform ${ARG_INCLUDE_DIRS})
  if(ARG_LINK)
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
  endif()
  if(ARG_RESOURCES)
    sonavel_add_resources(${target} ${ARG_RESOURCES}
      INCLUDE_DIRS ${ARG_RESOURCE_INCLUDE_DIRS} DEPENDS ${ARG_RESOURCE_DEPENDS})
  endif()
  if(ARG_FRAMEWORK)
    sonavel_link_framework(${target})
  endif()
  sonavel_module_code(${target} ${hidden})
  if(ARG_EXPORTS)
    get_filename_component(map ${ARG_EXPORTS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,-z,defs)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  get_filename_component(stem ${ARG_FILE} NAME_WE)
  get_filename_component(suffix ${ARG_FILE} LAST_EXT)
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX "${suffix}" LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY})
endfunction()
