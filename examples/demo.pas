PROGRAM Demo;
TYPE
  Point = RECORD
    x, y : INTEGER;
  END;
VAR
  p : Point;
  i, n : INTEGER;
BEGIN
  n := 0;
  p.x := 3;
  p.y := 4;
  FOR i := 1 TO 5 DO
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
  WHILE n > 10 DO
    n := n - 3;
  REPEAT
    n := n + 1
  UNTIL n >= 12;
  IF p.x < p.y THEN  { a comment here keeps the block apart }
  BEGIN
    WRITELN('x is smaller');
  END;
  WRITELN(n);
END.
