SELECT "texto" & /* c */ 'x' -- fim
FROM T