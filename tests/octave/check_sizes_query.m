## The block's command-line behaviour in Octave: every case of
## sizes_query_cases must answer as expected. Exits with status 1 when one
## does not, naming it.

cases = sizes_query_cases ();
failed = 0;
for k = 1:numel (cases)
  actual = sizes_query_answer (cases(k));
  if (! strcmp (actual, cases(k).expected))
    failed += 1;
    printf ("FAIL %s\n  expected: %s\n  actual:   %s\n", cases(k).name,
            cases(k).expected, actual);
  endif
endfor
printf ("%d of %d cases as expected\n", numel (cases) - failed, numel (cases));
exit (failed > 0);
