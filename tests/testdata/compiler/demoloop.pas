PROGRAM Demo;
VAR
  i, n : INTEGER;
BEGIN
  n := 0;
  FOR i := 1 TO 3 DO
  BEGIN
    IF i > 1 THEN BEGIN
      n := n + i;
      WRITELN(n);
    END
    ELSE
    n := 1;
    CASE i OF
      1: n := n * 2;
      2, 3: BEGIN
        n := n - 1;
      END;
    END;
  END;
END.
