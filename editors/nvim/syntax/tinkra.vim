" Scores of Tinkra: notes, commands, numbers, voice separators, comments.
if exists('b:current_syntax') | finish | endif
syntax case ignore
syntax match tinkraComment /;.*$/
syntax match tinkraVoice /,/
syntax match tinkraNote /[a-gr][-+#]*/ nextgroup=tinkraNumber
syntax match tinkraCommand /[ltvoksm<>{}][-+#]*/ nextgroup=tinkraNumber
syntax match tinkraNumber /[0-9]\+\.*\|\.\+/ contained
highlight default link tinkraComment Comment
highlight default link tinkraVoice Delimiter
highlight default link tinkraNote Identifier
highlight default link tinkraCommand Keyword
highlight default link tinkraNumber Number
let b:current_syntax = 'tinkra'
