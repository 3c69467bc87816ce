# cmake -DOUT=<bundle> -DDIR=<folder> -P join_roots.cmake: joins the folder's *.crt files, in
# name order, into one PEM bundle (each file ends with a line break).
file(GLOB certs ${DIR}/*.crt)
list(SORT certs)
set(bundle "")
foreach(cert IN LISTS certs)
  file(READ ${cert} text)
  string(STRIP "${text}" text)
  string(APPEND bundle "${text}\n")
endforeach()
file(WRITE ${OUT}.tmp "${bundle}")
file(RENAME ${OUT}.tmp ${OUT})
