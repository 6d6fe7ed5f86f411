# A host x86-64 build (the preset names the compiler) whose test programs run under
# qemu-user as a processor without fused multiply-add (Nehalem): the kernels' baseline
# builds, which the loader never picks on a newer host, then run the whole suite and the
# digest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64;-cpu;Nehalem)
# The suite checks that the processor it runs on lacks the instruction.
set(ZANIQ_TESTS_WITHOUT_FMA ON)
