PROGRAM Demo;
VAR
  n, m, c : INTEGER;
  ok, a, b : BOOLEAN;
BEGIN
  n := 0; m := 0; c := 0;
  ok := TRUE; a := FALSE; b := TRUE;
  IF n > 0 THEN BEGIN  { positive }
    n := 1;
  END
  ELSE n := 2;

  IF n > 9
    THEN n := 0;
  IF ok THEN
  BEGIN
    n := 3
  END
  ELSE
  BEGIN
    IF n = 1 THEN m := 0;
  END;
  WHILE n < 5 DO BEGIN
    n := n + 1;
  END;
  IF a THEN
    IF b THEN c := 1 ELSE c := 2;
  CASE n OF
    1: m := 1;
    10, 11: BEGIN
      m := 2;
    END;
  END;
  WRITELN(n, m, c);
END.
