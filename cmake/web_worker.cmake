# Writes the page's service worker OUT from TEMPLATE: the list of the files
# of DIR it keeps (FILES) and a version that is a digest of their contents.
#   cmake -DTEMPLATE=... -DOUT=... -DDIR=... -DFILES=a,b,... -P web_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(digest "")
set(list "")
foreach(file ${FILES})
  file(SHA256 ${DIR}/${file} one)
  string(APPEND digest ${one})
  if(list)
    string(APPEND list ", ")
  endif()
  string(APPEND list "\"${file}\"")
endforeach()
string(SHA256 VORKAS_PAGE_VERSION "${digest}")
string(SUBSTRING ${VORKAS_PAGE_VERSION} 0 16 VORKAS_PAGE_VERSION)
set(VORKAS_PAGE_FILES "${list}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
