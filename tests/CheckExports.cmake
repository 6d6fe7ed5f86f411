# Fails when the shared library exports anything but the interface functions.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(expected
    _Z16PrintTarnVersionv
    _ZN10ZanIQUtils23AllocateTarnWarpsMemoryEjPPv
    _ZN10ZanIQUtils25DeAllocateTarnWarpsMemoryEjPPv
    _ZN10ZanIQUtils28GetOXAVirtualDomainDimensionERjS0_
    _ZN10ZanIQUtils28ConvertToApplyWarpsForPointsEPK21OXAWarpsCropTransformjPK9ZANPointFPS3_Pv
    _ZN10ZanIQUtils28ConvertToApplyCropForRegionsEPK12ZANRectanglePK12ZANDimensionjS2_PS0_
    _ZN10ZanIQUtils27ConvertToApplyCropForPointsEPK12ZANRectanglePK12ZANDimensionjPK8ZANPointPS6_)
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        set(name ${CMAKE_MATCH_1})
        # Version nodes and linker-provided symbols are not ours.
        if(line MATCHES " A " OR name MATCHES "^_(init|fini|edata|end|__bss_start)$"
           OR name MATCHES "^__bss_start$|^_edata$|^_end$")
            continue()
        endif()
        list(FIND expected ${name} index)
        if(index EQUAL -1)
            message(FATAL_ERROR "unexpected exported symbol: ${name}")
        endif()
        list(APPEND found ${name})
    endif()
endforeach()
foreach(name ${expected})
    list(FIND found ${name} index)
    if(index EQUAL -1)
        message(FATAL_ERROR "missing exported symbol: ${name}")
    endif()
endforeach()
message(STATUS "exports: ${found}")
