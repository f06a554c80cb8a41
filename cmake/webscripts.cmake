# htmx and Alpine.js from their npm packages, pinned by third_party/package-lock.json.
#
#   cmake -DNPM=npm -DSOURCE=third_party -DWORK=<folder for npm> -DOUT=<folder> -DSTAMP=<file> \
#         -P webscripts.cmake
#       runs `npm ci` in WORK on a copy of the package files and puts into OUT the two scripts and
#       their licences: htmx.min.js, htmx.org-LICENSE.txt, alpine.min.js, alpinejs-LICENSE.txt.
#       When npm is missing or fails, it says so and leaves OUT and STAMP alone: the programs are
#       built all the same, only the scripts are missing.
#   cmake -DFROM=<OUT> -DTO=<folder> -P webscripts.cmake
#       copies those four files into TO when FROM has them (the example site's public/js/).

set(files htmx.min.js htmx.org-LICENSE.txt alpine.min.js alpinejs-LICENSE.txt)

if(DEFINED FROM)
  if(NOT EXISTS "${FROM}/htmx.min.js")
    return()
  endif()
  file(MAKE_DIRECTORY "${TO}")
  foreach(f ${files})
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FROM}/${f}" "${TO}/${f}")
  endforeach()
  return()
endif()

function(notfetched why)
  message("-- vantrel: htmx and Alpine.js were NOT fetched: ${why}. The programs are built; "
          "the example site and the starters of `vantrel-dev new` lack public/js/htmx.min.js "
          "and alpine.min.js until a build with npm and access to the npm registry fetches them "
          "(or configure with -DVANTREL_WEBSCRIPTS=OFF to stop trying).")
endfunction()

if(NOT NPM)
  notfetched("npm is not installed (Debian: apt-get install npm)")
  return()
endif()

file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${SOURCE}/package.json" "${WORK}/package.json" ONLY_IF_DIFFERENT)
file(COPY_FILE "${SOURCE}/package-lock.json" "${WORK}/package-lock.json" ONLY_IF_DIFFERENT)
message("-- vantrel: npm ci in ${WORK} (htmx.org and alpinejs from the npm registry)")
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --ignore-scripts
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  string(STRIP "${out}" out)
  notfetched("`npm ci` failed (${status}):\n${out}\n--")
  return()
endif()

set(modules "${WORK}/node_modules")
file(MAKE_DIRECTORY "${OUT}")
file(COPY_FILE "${modules}/htmx.org/dist/htmx.min.js" "${OUT}/htmx.min.js" ONLY_IF_DIFFERENT)
file(COPY_FILE "${modules}/htmx.org/LICENSE" "${OUT}/htmx.org-LICENSE.txt" ONLY_IF_DIFFERENT)
file(COPY_FILE "${modules}/alpinejs/dist/cdn.min.js" "${OUT}/alpine.min.js" ONLY_IF_DIFFERENT)

# The alpinejs package holds no licence file, only the "license" field of its package.json. Its
# notice is made from that field, and the script bundles @vue/reactivity and @vue/shared, whose
# licence files follow.
file(READ "${modules}/alpinejs/package.json" manifest)
string(JSON version GET "${manifest}" version)
string(JSON licence GET "${manifest}" license)
string(JSON author ERROR_VARIABLE none GET "${manifest}" author)
string(JSON repository ERROR_VARIABLE none GET "${manifest}" repository url)
set(notice "alpine.min.js is dist/cdn.min.js of the npm package alpinejs ${version}")
string(APPEND notice " by ${author} (${repository}).\n")
string(APPEND notice "Its package.json gives its licence as: ${licence}\n")
string(APPEND notice "(the package holds no licence file of its own).\n\n")
string(APPEND notice "The script bundles the npm packages @vue/reactivity and @vue/shared; ")
string(APPEND notice "their licence files follow.\n")
foreach(bundled reactivity shared)
  file(READ "${modules}/@vue/${bundled}/package.json" vuemanifest)
  string(JSON vueversion GET "${vuemanifest}" version)
  file(READ "${modules}/@vue/${bundled}/LICENSE" vuelicence)
  string(APPEND notice "\n--- @vue/${bundled} ${vueversion}: LICENSE\n\n${vuelicence}")
endforeach()
file(WRITE "${OUT}/alpinejs-LICENSE.txt" "${notice}")
file(TOUCH "${STAMP}")
