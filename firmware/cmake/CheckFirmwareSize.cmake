# Prints what the firmware takes of an Uno and fails when it does not fit:
# flash is 32 KB less the 512 bytes of the bootloader, RAM 2 KB, of which the
# stack needs some; what .data starts with sits in flash too.
# cmake -DSIZE=avr-size -DELF=file.elf -P CheckFirmwareSize.cmake
set(flash_limit 32256)
set(ram_limit 2048)
# Left for the stack: the deepest interrupt and loop() need well under this.
set(stack_reserve 256)

execute_process(COMMAND ${SIZE} -A ${ELF} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SIZE} failed on ${ELF}")
endif()
foreach(name text data bss noinit)
  set(${name} 0)
  if(sections MATCHES "\n\\.${name}[ \t]+([0-9]+)")
    set(${name} ${CMAKE_MATCH_1})
  endif()
endforeach()
math(EXPR flash "${text} + ${data}")
math(EXPR ram "${data} + ${bss} + ${noinit}")
math(EXPR flash_pct "${flash} * 100 / ${flash_limit}")
math(EXPR ram_pct "${ram} * 100 / ${ram_limit}")
message(STATUS "Box firmware: flash ${flash} of ${flash_limit} bytes (${flash_pct} %), RAM ${ram} of ${ram_limit} bytes (${ram_pct} %)")
if(flash GREATER flash_limit)
  message(FATAL_ERROR "The box firmware takes ${flash} bytes of flash; an Uno has ${flash_limit} beside its bootloader")
endif()
math(EXPR ram_room "${ram_limit} - ${stack_reserve}")
if(ram GREATER ram_room)
  message(FATAL_ERROR "The box firmware takes ${ram} bytes of RAM; an Uno has ${ram_limit}, ${stack_reserve} of them for the stack")
endif()
