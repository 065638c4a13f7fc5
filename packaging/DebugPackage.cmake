# Run by cpack once it has made its packages, to finish the debug package the way Debian's own
# tools make one. cpack makes its folders and .debug files while it splits the debug
# information off the programs, after the staged files had their modes set, so they follow the
# umask of whoever builds (0750 folders under 0027) and the .debug files keep the programs'
# execute bits; its md5sums name the files by their paths in the build folder; and it has no
# documentation folder. The package is unpacked, mended and packed again: 0755 folders, 0644
# files, md5sums of the package's own paths, and its documentation folder a link to the
# application's (it depends on that exact version).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.ddeb$")
        continue()
    endif()
    set(unpacked "${package}.unpacked")
    file(REMOVE_RECURSE "${unpacked}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${unpacked}" COMMAND_ERROR_IS_FATAL ANY)
    file(MAKE_DIRECTORY "${unpacked}/usr/share/doc")
    file(CREATE_LINK "${CPACK_PACKAGE_NAME}"
         "${unpacked}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym" SYMBOLIC)
    execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum"
                    WORKING_DIRECTORY "${unpacked}"
                    OUTPUT_FILE "${unpacked}/DEBIAN/md5sums" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find "${unpacked}" -type d -exec chmod 0755 {} +
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find "${unpacked}" -type f -exec chmod 0644 {} +
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${unpacked}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${unpacked}")
endforeach()
