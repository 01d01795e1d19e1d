# How many processors an end-to-end test holds while it runs. Most of them
# spend their time waiting for the program (its start, the device
# registration's retries, status checks seconds apart), so they take one and
# two of them share a pair of cores. The tests whose checks measure time or
# depend on the program getting the processor when it asks for it keep both:
# the idle checks (no animation and no message while out of sight), the
# answering checks under hostile readmes and a waiting child, the clipboard
# written or read at a moment, the window dragged by real pointer input, and
# the openers that must not hold the window.
set(TW_E2E_TESTS_HOLDING_TWO_PROCESSORS
    home_page_idles_hidden_to_tray home_page_idles_minimised
    hostile_readmes_leave_the_page_answering window_answers_while_a_check_waits
    openers_do_not_block
    copy_long_after_the_click paste_from_another_program failed_install_copies_the_command
    frameless_window_by_mouse)

# The properties of e2e.<test>, with its time limit in seconds.
function(tw_e2e_test_properties test timeout)
  set(processors 1)
  if(test IN_LIST TW_E2E_TESTS_HOLDING_TWO_PROCESSORS)
    set(processors 2)
  endif()
  set_tests_properties(e2e.${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${timeout} LABELS e2e
                                              PROCESSORS ${processors})
endfunction()
