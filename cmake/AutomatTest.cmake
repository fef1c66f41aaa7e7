# automat_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABEL <label>])
# One QtTest executable registered with CTest, offscreen, with a pinned French locale
# and the paths the tests need to find the built programs and their data.
function(automat_add_test)
  cmake_parse_arguments(T "RETRY" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test test_support ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    AUTOMAT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    AUTOMAT_CMD="$<TARGET_FILE:automat-cmd>"
    AUTOMAT_BIN_DIR="${CMAKE_BINARY_DIR}")
  if(T_RETRY)
    # A third-party peer that can hang under load (SANE's threaded test backend cancels
    # its reader asynchronously, which can leave the allocator locked): each run is cut
    # short, another run decides, and such tests never run beside each other.
    add_test(NAME ${T_NAME}
             COMMAND sh -c "timeout 60 \"$0\" || timeout 60 \"$0\" || timeout 60 \"$0\""
             $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK retried_peer)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT 600
    ENVIRONMENT "QTEST_DISABLE_STACK_DUMP=1;QT_QPA_PLATFORM=offscreen;LANG=fr_FR.UTF-8;LC_ALL=;LANGUAGE=fr;TZ=Europe/Paris;AUTOMAT_HOME=")
endfunction()

# automat_add_server_test(<name>): the test executable <name> registered again as
# <name>_pg, its databases on a PostgreSQL server that it starts for itself, reached
# through libpq, and as <name>_pgodbc, the same server reached through psqlODBC.
function(automat_add_server_test name)
  foreach(variant pg pgodbc)
    if(variant STREQUAL "pg")
      set(engine postgresql)
    else()
      set(engine postgresql-odbc)
    endif()
    add_test(NAME ${name}_${variant} COMMAND ${name})
    set_tests_properties(${name}_${variant} PROPERTIES
      LABELS peers
      TIMEOUT 600
      ENVIRONMENT "QTEST_DISABLE_STACK_DUMP=1;QT_QPA_PLATFORM=offscreen;LANG=fr_FR.UTF-8;LC_ALL=;LANGUAGE=fr;TZ=Europe/Paris;AUTOMAT_HOME=;AUTOMAT_TEST_ENGINE=${engine}")
  endforeach()
endfunction()
