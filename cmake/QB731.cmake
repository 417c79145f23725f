# Shared helpers for the project's targets.

# qb731_add_test(<name> SOURCES <files...> LIBS <libs...> [CORE] [LABELS <labels...>] [TIMEOUT <s>]
#                [WRAPPER <command...>])
# CORE marks a test of qb731core only: it also runs in the sanitizer build.
# WRAPPER runs the test program through a command (which gets its path last).
# Widget tests run with the offscreen platform; every test gets a home and
# XDG folders of its own, so no test touches the user's files (the pictures
# folder, the preferences, caches).
function(qb731_add_test name)
    cmake_parse_arguments(T "CORE" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
    if(QB731_CORE_ONLY AND NOT T_CORE)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    if(T_WRAPPER)
        add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(labels ${T_LABELS})
    if(T_CORE)
        list(APPEND labels core)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    set_tests_properties(${name} PROPERTIES
        LABELS "${labels}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/runtime;QB731_AUDIO_SINK=fakesink sync=true;QB731_FIXTURES=${CMAKE_BINARY_DIR}/fixtures")
    file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/runtime)
    # Qt ignores a runtime folder that others may read and falls back to a shared one.
    file(CHMOD ${home}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# qb731_add_fuzzer(<name> SOURCES <files...> LIBS <libs...> CORPUS <dir>)
# With QB731_FUZZ a libFuzzer binary; always a CTest that replays the seed
# corpus through the same entry point, so the seeds run as ordinary tests.
function(qb731_add_fuzzer name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(QB731_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
        # bench/fuzz.sh finds the seed corpus of each target here.
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus "${F_CORPUS}\n")
        return()
    endif()
    add_executable(${name}_seeds ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
    target_link_libraries(${name}_seeds PRIVATE ${F_LIBS})
    target_include_directories(${name}_seeds PRIVATE ${PROJECT_SOURCE_DIR}/src)
    add_test(NAME ${name}_seeds COMMAND ${name}_seeds ${F_CORPUS})
    set_tests_properties(${name}_seeds PROPERTIES LABELS "core;fuzz-seeds" TIMEOUT 300)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# in name order, so a new subsystem folder needs no edit of its parent.
function(qb731_add_subfolders)
    file(GLOB subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT subdirs)
    foreach(dir ${subdirs})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Compile options of the one source file whose body uses AVX2 (its caller
# checks the processor first). Per file, so the rest of the build stays
# baseline x86-64; a test compiles that file with clang using the same flags.
set(QB731_AVX2_FLAGS -mavx2)
