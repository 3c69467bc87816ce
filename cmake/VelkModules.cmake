# velk_module(<name> [HOOKS file.cpp ...] [LIBS ...]) declares the module library velk_<name>
# from every .cpp file of the calling folder. Every module library is linked into the programs
# and into the native test runner, so adding a source file needs no change to any build file.
#
# Two programs come out of one build: build/velk, the release program, with no test hook
# compiled in, and build/velk-test, the same program with the hooks (VELK_TEST_HOOKS). The
# files that test VELK_TEST_HOOKS are named under HOOKS; they are left out of the module
# library and compiled twice instead, into two small libraries:
#   velk_<name>_release  without the define (linked into build/velk)
#   velk_<name>_test     with it (build/velk-test, the native tests, the test hosts)
# Every other file is compiled once and shared by both programs.
function(velk_module name)
  cmake_parse_arguments(M "" "" "HOOKS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(hooked "")
  foreach(file IN LISTS M_HOOKS)
    list(APPEND hooked ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  # A file that tests the define must be named under HOOKS, and a named file must test it:
  # otherwise the test program would silently lack a hook (or a file be compiled twice).
  foreach(src IN LISTS sources)
    file(STRINGS ${src} mentions REGEX "^#if.*VELK_TEST_HOOKS" LIMIT_COUNT 1)
    list(FIND hooked ${src} at)
    if(mentions AND at EQUAL -1)
      message(FATAL_ERROR "${src} tests VELK_TEST_HOOKS: name it under HOOKS in velk_module(${name})")
    endif()
    if(NOT mentions AND NOT at EQUAL -1)
      message(FATAL_ERROR "${src} is named under HOOKS in velk_module(${name}) but never tests VELK_TEST_HOOKS")
    endif()
  endforeach()
  set(shared ${sources})
  if(hooked)
    list(REMOVE_ITEM shared ${hooked})
  endif()
  add_library(velk_${name} STATIC ${shared})
  target_include_directories(velk_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velk_${name} PUBLIC ${M_LIBS})
  if(VELK_DEV_BUILD)
    target_compile_definitions(velk_${name} PUBLIC VELK_DEV_BUILD=1)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELK_MODULE_TARGETS velk_${name})
  if(NOT hooked)
    return()
  endif()
  foreach(variant IN ITEMS release test)
    set(target velk_${name}_${variant})
    add_library(${target} STATIC ${hooked})
    target_link_libraries(${target} PUBLIC velk_${name})
    # The module's own settings, private ones included (set after this call, too).
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:velk_${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:velk_${name},COMPILE_DEFINITIONS>)
    if(variant STREQUAL "test")
      target_compile_definitions(${target} PRIVATE VELK_TEST_HOOKS=1)
    endif()
    string(TOUPPER ${variant} upper)
    set_property(GLOBAL APPEND PROPERTY VELK_${upper}_HOOKED ${target})
  endforeach()
endfunction()

# velk_link_modules(<target> release|test) links every module library into <target>, with the
# hook-dependent files of the given program.
function(velk_link_modules target variant)
  get_property(libs GLOBAL PROPERTY VELK_MODULE_TARGETS)
  string(TOUPPER ${variant} upper)
  get_property(hooked GLOBAL PROPERTY VELK_${upper}_HOOKED)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs};${hooked}>")
endfunction()
