" Scores of Tinkra: notes, commands, numbers, voice separators, comments.
" Made by tinkra_language_files from the score language's table: make
" grammars writes it again.
if exists('b:current_syntax') | finish | endif
syntax case ignore
syntax match tinkraComment /;.*$/
syntax match tinkraVoice /,/
syntax match tinkraNote /[CcDdEeFfGgAaBbRr][-+#]*/ nextgroup=tinkraNumber
syntax match tinkraCommand /[LlTtVvOoKk<>{}MmSs][-+#]*/ nextgroup=tinkraNumber
syntax match tinkraNumber /[0-9]\+\.*\|\.\+/ contained
highlight default link tinkraComment Comment
highlight default link tinkraVoice Delimiter
highlight default link tinkraNote Identifier
highlight default link tinkraCommand Keyword
highlight default link tinkraNumber Number
let b:current_syntax = 'tinkra'
