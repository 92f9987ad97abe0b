## Prints every case of sizes_query_cases as "NAME: ANSWER", one a line, in
## the form that the stand-in host's answers are printed in.

cases = sizes_query_cases ();
for k = 1:numel (cases)
  printf ("%s: %s\n", cases(k).name, sizes_query_answer (cases(k)));
endfor
