[BODY]
name=body

[BODY]
name=a
pos=(1,0,0)

[JOINT]
posbody=a
negbody=body

[BAR]
posbody=a negbody=body pos=(1,1,0) neg=(0,1,0)

[HINGE]
posbody=a
negbody=body
axis=(0,0,1)
