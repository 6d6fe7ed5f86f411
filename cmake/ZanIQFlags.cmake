# Numeric and warning policy, attached to each of our targets so that a consumer's
# flags cannot drop it. Results are part of the contract: multiply-adds are fused only
# where the code calls std::fma/std::fmaf, and no relaxed floating-point mode is ever used.
set(ZANIQ_NUMERIC_FLAGS -ffp-contract=off -fno-fast-math -fno-finite-math-only
                        -fsigned-zeros -ftrapping-math -fno-associative-math
                        -fno-reciprocal-math)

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
