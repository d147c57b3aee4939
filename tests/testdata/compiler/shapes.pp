unit Shapes;
{ A unit with DOS line ends, a form feed between its parts, code page 437
  drawing in a comment and in strings, and no line end after its last line.
ÚÄÄÄ¿
³ box ³
ÀÄÄÄÙ
}

interface

type
  TShapeKind = (skCircle, skSquare, skTriangle);
  TShape = record
    case kind: TShapeKind of
      skCircle: (radius: Double);
      skSquare: (side: Double);
      skTriangle: (a, b, c: Double);
  end;

function Area(const s: TShape): Double;
function KindName(k: TShapeKind): string;
function Frame(width: Integer): string;

implementation

function Area(const s: TShape): Double;
var
  p: Double;
begin
  case s.kind of
    skCircle: Area := 3.14159 * s.radius * s.radius;
    skSquare: Area := s.side * s.side;
    skTriangle:
      begin
        p := (s.a + s.b + s.c) / 2;
        if p <= 0 then Area := 0
        else Area := Sqrt(p * (p - s.a) * (p - s.b) * (p - s.c));
      end;
  end;
end;

function KindName(k: TShapeKind): string;
begin
  case k of
    skCircle: KindName := 'circle';
    skSquare: KindName := 'square';
  else
    KindName := 'triangle';
  end;
end;

function Frame(width: Integer): string;
var
  i: Integer;
begin
  Frame := 'Ú';
  i := 0;
  repeat
    Frame := Frame + 'Ä';
    Inc(i);
  until i >= width;
  IF width > 0 THEN{ closing corner }
    Frame := Frame + '¿'
  ELSE{ nothing to close }
    Frame := '';
end;

end.