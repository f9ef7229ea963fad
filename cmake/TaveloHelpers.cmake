# Build helpers shared by every layer.

# Compiler flags for our own code: warnings are errors; floating-point arithmetic
# stays IEEE-exact so that the fault flags tested by the guards mean what they say.
function(tavelo_own_code target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
        -fno-fast-math -ftrapping-math)
endfunction()

# tavelo_add_layer(<name> [DEPS <targets>...]): a static library of every .cpp in
# the current source folder, with src/ on its include path.
function(tavelo_add_layer name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A layer that holds only headers so far.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    tavelo_own_code(${name})
endfunction()

# tavelo_add_tests(DEPS <targets>...): one test program per *_test.cpp in the
# current folder, each registered with CTest under its file name.
function(tavelo_add_tests)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    foreach(src ${tests})
        get_filename_component(stem ${src} NAME_WE)
        set(target ${layer}_${stem})
        add_executable(${target} ${src})
        target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        target_compile_definitions(${target} PRIVATE
            TAVELO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
        tavelo_own_code(${target})
        add_test(NAME ${layer}.${stem} COMMAND ${target})
        set_tests_properties(${layer}.${stem} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
    endforeach()
endfunction()
