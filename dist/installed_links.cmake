# Writes a Markdown page as it is installed: its links to the other pages
# (NAME.md, NAME.md#PART) lead to their installed, compressed copies
# (NAME.md.gz). cmake -DIN=PAGE -DOUT=FILE -P installed_links.cmake
file(READ ${IN} text)
string(REGEX REPLACE "\\]\\(([^):#]*)\\.md\\)" "](\\1.md.gz)" text "${text}")
string(REGEX REPLACE "\\]\\(([^):#]*)\\.md#" "](\\1.md.gz#" text "${text}")
file(WRITE ${OUT} "${text}")
