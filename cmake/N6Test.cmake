# The loopback block of this build's tests and benchmarks: 127.a.b.0/24, a (1..254) and b from a
# hash of the build directory, so the suites of two builds running at once never receive each
# other's datagrams (the simulator binds its ports shared). a is never 0: 127.0.0.x stays for
# the demo (scripts/run) and for simulators started by hand. Inside the block every test program
# keeps its own last octets, so the programs of one run do not meet either.
string(MD5 _n6_test_net_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_n6_test_net_hash}" 0 2 _n6_test_net_a)
string(SUBSTRING "${_n6_test_net_hash}" 2 2 _n6_test_net_b)
math(EXPR _n6_test_net_a "0x${_n6_test_net_a} % 254 + 1")
math(EXPR _n6_test_net_b "0x${_n6_test_net_b}")
set(N6_TEST_NET "127.${_n6_test_net_a}.${_n6_test_net_b}" CACHE INTERNAL
    "This build's loopback block for tests (first three parts)")
get_filename_component(N6_TEST_NET_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/../tests/support" ABSOLUTE)

# n6_use_test_net(<target>): TestNet.h (TestIp(lastOctet) and friends) for the target.
function(n6_use_test_net target)
    target_compile_definitions(${target} PRIVATE N6_TEST_NET="${N6_TEST_NET}")
    target_include_directories(${target} PRIVATE ${N6_TEST_NET_INCLUDE})
    target_link_libraries(${target} PRIVATE Qt6::Network)
endfunction()

# n6_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [ENVIRONMENT <k=v...>])
# One QtTest executable per unit under test, run headless by ctest. Addresses in ENVIRONMENT
# are written with ${N6_TEST_NET} (N6_BIND=${N6_TEST_NET}.41).
function(n6_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    n6_use_test_net(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENVIRONMENT}"
        TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
