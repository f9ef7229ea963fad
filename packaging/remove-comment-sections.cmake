# Run by cpack after it has staged and stripped the files of the package:
# removes the compiler's .comment section from the programs and tavelo-fit's
# drawing module, as Debian's own package builds do. A file that cannot be
# rewritten stops the package.
if(NOT CPACK_TAVELO_OBJCOPY)
    message(FATAL_ERROR "no objcopy to remove the .comment sections with")
endif()
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT programs)
    message(FATAL_ERROR "no programs staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin")
endif()
file(GLOB_RECURSE modules "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/*.so")
foreach(program IN LISTS programs modules)
    execute_process(COMMAND ${CPACK_TAVELO_OBJCOPY} --remove-section=.comment ${program}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objcopy failed on ${program}: ${result}")
    endif()
endforeach()
