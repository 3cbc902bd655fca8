# Shared compile settings for every target of the project.
function(tarvella_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TARVELLA_ASAN)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# tarvella_add_library(name SOURCES ... LIBS ...): a static module library whose
# headers are included as "<module>/<header>.h" from src/.
function(tarvella_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  tarvella_target_defaults(${name})
endfunction()

# tarvella_add_test(name SOURCES ... LIBS ... [QT|WIDGETS] [LABELS ...]): a
# GoogleTest executable registered with CTest. QT tests get a main that creates
# an offscreen QGuiApplication (fonts, images) before running; WIDGETS tests a
# QApplication (windows and dialogs), also offscreen.
function(tarvella_add_test name)
  cmake_parse_arguments(ARG "QT;WIDGETS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE tarvella_test_support_widgets)
  elseif(ARG_QT)
    target_link_libraries(${name} PRIVATE tarvella_test_support_qt)
  else()
    target_link_libraries(${name} PRIVATE tarvella_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  tarvella_target_defaults(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()

# tarvella_add_bench(name SOURCES ... LIBS ...): a Google Benchmark executable.
function(tarvella_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  tarvella_target_defaults(${name})
endfunction()
