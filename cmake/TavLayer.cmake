# tav_layer(NAME DIR...): a static library from every .cpp below the given folders.
function(tav_layer name)
  set(srcs)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# tav_test(NAME DIR [QT] LIBS...): one GoogleTest executable from every .cpp in tests/DIR.
# QT gives it a main() that makes a QApplication (offscreen unless a platform is set).
function(tav_test name dir)
  set(libs ${ARGN})
  set(main tav_testmain)
  list(FIND libs QT qt_at)
  if(NOT qt_at EQUAL -1)
    list(REMOVE_AT libs ${qt_at})
    set(main tav_testmain_qt)
  endif()
  file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(${name} ${s})
  target_link_libraries(${name} PRIVATE ${main} tav_testcommon ${libs} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "TAVROLIN_TESTDATA=${TAV_TESTDATA_DIR};TAVROLIN_BIN=${CMAKE_BINARY_DIR}/bin;TAVROLIN_SHARED_DATA=${TAV_SHARED_DATA_DIR}")
endfunction()
