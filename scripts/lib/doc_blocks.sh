# SPDX-License-Identifier: BSD-3-Clause
# Reads the SQL of a docs page by name: a ```sql block is named by an HTML
# comment on the line just above its fence, `<!-- sql: NAME -->`. Sourced by
# the scripts that run a page's SQL, so that what they run is what the page
# shows.
#   doc_block FILE NAME    prints the block NAME (fails if there is none)
#   doc_block_names FILE   prints the names, in order
#   doc_unnamed_blocks FILE  prints the line numbers of ```sql fences with no name

doc_block() {
  awk -v name="$2" '
    $0 == "<!-- sql: " name " -->" { named = 1; next }
    named && $0 == "```sql" { inside = 1; found = 1; named = 0; next }
    inside && $0 == "```" { exit }
    inside { print; next }
    { named = 0 }
    END { exit !found }' "$1"
}

doc_block_names() {
  sed -n 's/^<!-- sql: \([A-Za-z0-9_-]*\) -->$/\1/p' "$1"
}

doc_unnamed_blocks() {
  awk '$0 == "```sql" && previous !~ /^<!-- sql: [A-Za-z0-9_-]+ -->$/ { print NR }
       { previous = $0 }' "$1"
}
