[BODY]
name=body
mass=100

[BODY]
name=link
inertia=(1,0,1)

[BAR]
posbody=body
negbody=link
pos=(1,0,0)
neg=(0,0,0)
