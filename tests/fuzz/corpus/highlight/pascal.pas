program p;
var s: string;
begin
  s := 'a<b' + #65; // c
  { block } (* old *)
  if x and (y > 1.5) then s := $FF;
end.
