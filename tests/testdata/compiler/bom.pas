program bom;
{ A UTF-8 source with its byte order mark. }
var
  n : integer;
begin
  n := 1;
  if n > 0 then
    writeln('positive')
  else
    writeln('not');
end.
