program IfRules;
{$mode objfpc}
{ Every line below is one the restructuring reads with care: comments on IF
  lines, IF lines that continue on THEN or BEGIN lines, strings that hold
  keywords, ELSE directly followed by other text, identifiers that begin with a
  keyword, tabs, and a last line without a line feed. }

type
  TPoint = record
    x, y: Integer;
    name: string[20];
  end;

var
  ELSEWHERE, ifCount, total, i: Integer;
  p: TPoint;
  s: string;
  ok, done: Boolean;

function IfPositive(v: Integer): Boolean;
begin
  IfPositive := v > 0;
end;

begin
  ELSEWHERE := 0; ifCount := 0; total := 0;
  p.x := 1; p.y := 2; p.name := 'origin';
  ok := True; done := False; s := '';
  if p.x > 0 then // a comment that must not swallow the next line
  begin
    Inc(ifCount);
  end;
  if p.y > 0 then { brace comment } begin
    Inc(ifCount);
  end;
  if p.x = 1 (* old style *) then
    Inc(ifCount);
  if ok then WriteLn('or else ');
  if ok then WriteLn('then begin if end else do or');
  if s = '' then s := 'a { brace in a string';
  if s <> '' then s := s + ' and (* one more';
  if s <> '' then s := s + ' // not a comment';
  if p.name = 'it''s' then WriteLn('quote') else WriteLn('no quote');
  if ok
  then
  begin
    Inc(total);
  end
  else
    Dec(total);
  if p.x > 5 then
    total := 1
  else if p.x > 2 then
    total := 2
  else if p.x > 0 then
    total := 3
  else
    total := 4;
  if IfPositive(total) then Inc(total);
  IFCOUNT := IFCOUNT + 1;
  if ok then
	begin
	  Inc(total);	{ tab indented }
	end;
  if not ok then Dec(total)
  else;
  if not ok then Dec(total) else
    Inc(total);
  if ok then
  else ELSEWHERE := 1;
  case total of
    1: WriteLn('one');
    2, 3: begin
      WriteLn('two or three: ', total);
    end;
  else
    WriteLn('other');
  end;
  i := 0;
  repeat
    Inc(i);
    if i mod 2 = 0 then continue;
    Inc(total);
  until i >= 10;
  while not done do
  begin
    if total > 100 then done := True else total := total * 2;
  end;
  with p do if x > 0 then y := x;
  if (ifCount > 0) or
     (total > 0) then
    WriteLn(ifCount, ' ', total, ' ', ELSEWHERE, ' ', s);
end.