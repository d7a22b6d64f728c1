# Warnings are errors on our own targets. Designated initialisers of copyWith change sets name only the
# fields they change, so the "missing initializer" warning is off.
function(cuevane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
endfunction()
