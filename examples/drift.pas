{$mode objfpc}
program Drift;
uses
  Types, Classes;
type
  TShape = class
    Size: Integer;
  end;
  TPoint = record
    x, y: Integer;
  end;
  TSize = record
    w, h: Integer;
  end;
var
  n: Integer;
  list: TStringList;
begin
  list := TStringList.Create;
  try
    with list do
      BeginUpdate;
    while n < 10 do
      n := n + 1;
    case n of
      1: n := 2;
      2: n := 3;
    end;
	if n > 3 then
	  n := 0;
  finally
    list.Free;
  end;
end.
