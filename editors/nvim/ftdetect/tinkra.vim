" Scores end in .mml.
autocmd BufRead,BufNewFile *.mml setfiletype tinkra
