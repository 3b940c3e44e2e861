# SPDX-License-Identifier: MIT
# The shell the matrix runs the program from, in every terminal: job control
# (for the stop and fg), no prompt (so the screen after the end is the
# program's), no history; it tells the matrix its terminal and process id.
PS1=''
PS2=''
unset PROMPT_COMMAND
unset HISTFILE
set +o history
bind 'set enable-bracketed-paste off' 2>/dev/null
printf '\033]2;%s\007' "$MATRIX_TITLE"
tty > "$MATRIX_DIR/shell.tmp" && echo $$ >> "$MATRIX_DIR/shell.tmp" && mv "$MATRIX_DIR/shell.tmp" "$MATRIX_DIR/shell"
