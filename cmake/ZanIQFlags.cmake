# Numeric and warning policy, attached to each of our targets so that a consumer's
# flags cannot drop it. Results are part of the contract: multiply-adds are fused only
# where the code calls std::fma/std::fmaf, and no relaxed floating-point mode is ever used.
# ZANIQ_NUMERIC_POLICY is the whole policy (Android.bp is checked against it);
# ZANIQ_NUMERIC_FLAGS is what this compiler and target are given.
set(ZANIQ_NUMERIC_POLICY -ffp-contract=off -fno-fast-math -fno-finite-math-only
                         -fsigned-zeros -ftrapping-math -fno-associative-math
                         -fno-reciprocal-math)
set(ZANIQ_NUMERIC_FLAGS ${ZANIQ_NUMERIC_POLICY})

# -ftrapping-math keeps the compiler from adding or removing floating-point exceptions
# (no speculated division, no folded operation that would have raised one), for callers
# that enable traps; the library itself never reads the exception flags, so no result
# depends on it. GCC honours it on every target (it is GCC's default). Clang honours it
# only where it implements strict exception semantics for the target (x86-64 here);
# elsewhere (AArch64 with Clang 14) it overrides the flag back to its default and warns on
# every file, which fails a -Werror build such as the device's. The flag is kept wherever
# the compiler accepts it under -Werror and dropped elsewhere, where it changes nothing.
include(CheckCompilerFlag)
set(CMAKE_REQUIRED_FLAGS -Werror)
check_compiler_flag(CXX -ftrapping-math ZANIQ_HONOURS_TRAPPING_MATH)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT ZANIQ_HONOURS_TRAPPING_MATH)
    list(REMOVE_ITEM ZANIQ_NUMERIC_FLAGS -ftrapping-math)
    message(STATUS "zaniq: -ftrapping-math: off "
                   "(${CMAKE_CXX_COMPILER_ID} ignores it for ${CMAKE_SYSTEM_PROCESSOR})")
endif()

set(ZANIQ_WARNING_FLAGS -Wall -Wextra -Wshadow -Wformat=2 -Wformat-nonliteral
                        -Wconversion -Wno-sign-conversion)

set(ZANIQ_SANITIZE_FLAGS "")
if(ZANIQ_SANITIZE)
    set(ZANIQ_SANITIZE_FLAGS -fsanitize=${ZANIQ_SANITIZE} -fno-omit-frame-pointer
                             -fno-sanitize-recover=all)
    add_compile_options(${ZANIQ_SANITIZE_FLAGS})
    add_link_options(${ZANIQ_SANITIZE_FLAGS})
endif()

function(zaniq_apply_policy target)
    target_compile_options(${target} PRIVATE ${ZANIQ_NUMERIC_FLAGS} ${ZANIQ_WARNING_FLAGS})
    if(ZANIQ_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The library code itself: no exceptions, no RTTI, hidden symbols.
function(zaniq_apply_library_policy target)
    zaniq_apply_policy(${target})
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
endfunction()
