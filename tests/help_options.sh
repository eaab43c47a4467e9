# Reading option names, for the checks that compare a manual page or a
# completion with a program's --help. Sourced, not run.

# One word per option: "--name" alone, or "--name=" when a value follows it.
# Reads option forms such as "-q, --quiet", "--retries N" or "--name <name>".
option_words() {
  awk '{
    n = split($0, word, /[ ,]+/)
    for (i = 1; i <= n; ++i) {
      if (word[i] !~ /^-/) continue
      takes = (i < n && word[i + 1] != "" && word[i + 1] !~ /^-/)
      print word[i] (takes ? "=" : "")
    }
  }' | sort -u
}

# The options of a --help text on standard input, as option_words gives them:
# option lines are indented a little and start with a dash, and their form
# ends where two blanks lead to the description.
help_option_words() {
  grep -E '^ {1,4}-' | sed -E 's/^ +//; s/ {2,}.*//' | option_words
}
