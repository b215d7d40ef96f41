# bash completion for morvane-md5sum.
# The options are read from the program's own --help, so a new option is
# offered as soon as the program has it.

_comp_morvane_md5sum() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -j | --jobs | --exclude)
            return # a number, a pattern
            ;;
        --audit | --update | --report | --exclude-from)
            _filedir
            return
            ;;
    esac
    $split && return

    # After "--" every word is a file name, even one that starts with "-".
    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && {
            _filedir
            return
        }
    done

    if [[ $cur == -* ]]; then
        # shellcheck disable=SC2016,SC2207 # compgen expands the word list itself
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} &&
    complete -F _comp_morvane_md5sum morvane-md5sum
