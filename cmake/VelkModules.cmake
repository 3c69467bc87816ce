# velk_module(<name> [LIBS ...]) declares the module library velk_<name> from every .cpp
# file of the calling folder. Every module library is linked into the program and into the
# native test runner, so adding a source file needs no change to any build file.
function(velk_module name)
  cmake_parse_arguments(M "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(velk_${name} STATIC ${sources})
  target_include_directories(velk_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velk_${name} PUBLIC ${M_LIBS})
  if(VELK_TEST_HOOKS)
    target_compile_definitions(velk_${name} PUBLIC VELK_TEST_HOOKS=1)
  endif()
  if(VELK_DEV_BUILD)
    target_compile_definitions(velk_${name} PUBLIC VELK_DEV_BUILD=1)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELK_MODULE_TARGETS velk_${name})
endfunction()
