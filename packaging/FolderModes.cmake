# Run by cpack once the package's files are staged, before it packs them. install() makes
# folders under the umask of whoever builds, so a umask of 0027 would ship 0750 folders; the
# package wants 0755 whatever that umask is.
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -type d -exec chmod 0755 {} +
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not make the package's folders 0755 in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
