# cmake -P: lays out the agent runtime bundle in BUNDLE and writes runtime-manifest.json with the
# two programs' versions and the SHA-256 of every file in it.
foreach(input BUNDLE WARDEN CODEX_VENDOR CODEX_PACKAGE OPENCODE OPENCODE_PACKAGE)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "assemble_bundle.cmake needs -D${input}=...")
  endif()
endforeach()

file(READ ${CODEX_PACKAGE} codex_json)
string(JSON codex_version GET "${codex_json}" version)
string(JSON codex_license ERROR_VARIABLE no_license GET "${codex_json}" license)
file(READ ${OPENCODE_PACKAGE} opencode_json)
string(JSON opencode_version GET "${opencode_json}" version)
string(JSON opencode_license ERROR_VARIABLE no_license GET "${opencode_json}" license)
if(no_license)
  set(opencode_license "no licence declared in its Linux package")
endif()

file(REMOVE_RECURSE ${BUNDLE})
file(MAKE_DIRECTORY ${BUNDLE}/bin ${BUNDLE}/licenses ${BUNDLE}/codex-path)
file(COPY_FILE ${WARDEN} ${BUNDLE}/command_warden)
file(COPY_FILE ${OPENCODE} ${BUNDLE}/opencode)
file(COPY_FILE ${CODEX_VENDOR}/bin/codex ${BUNDLE}/bin/codex)
file(COPY_FILE ${CODEX_VENDOR}/codex-package.json ${BUNDLE}/codex-package.json)
file(COPY ${CODEX_VENDOR}/codex-resources DESTINATION ${BUNDLE})
# The sandbox program re-enters itself under this name.
file(CREATE_LINK ../bin/codex ${BUNDLE}/codex-path/codex-linux-sandbox SYMBOLIC)
file(CHMOD ${BUNDLE}/command_warden ${BUNDLE}/opencode ${BUNDLE}/bin/codex
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The packages ship no licence text of their own, only the declaration in their package.json.
file(COPY_FILE ${CODEX_PACKAGE} ${BUNDLE}/licenses/codex-package.json)
file(COPY_FILE ${OPENCODE_PACKAGE} ${BUNDLE}/licenses/opencode-package.json)
file(WRITE ${BUNDLE}/licenses/README.txt
  "Third-party programs in this folder:\n"
  "- bin/codex: @openai/codex ${codex_version} (${codex_license}), licence declared in codex-package.json\n"
  "- opencode: opencode-ai ${opencode_version} (${opencode_license}), licence declared in opencode-package.json\n")

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${BUNDLE} ${BUNDLE}/*)
list(SORT entries)
set(files "{}")
foreach(entry IN LISTS entries)
  if(entry STREQUAL "runtime-manifest.json")
    continue()
  endif()
  file(SHA256 ${BUNDLE}/${entry} digest)
  string(JSON files SET "${files}" "${entry}" "\"${digest}\"")
endforeach()
set(manifest "{}")
string(JSON manifest SET "${manifest}" opencode "\"${opencode_version}\"")
string(JSON manifest SET "${manifest}" codex "\"${codex_version}\"")
string(JSON manifest SET "${manifest}" files "${files}")
file(WRITE ${BUNDLE}/runtime-manifest.json "${manifest}\n")
