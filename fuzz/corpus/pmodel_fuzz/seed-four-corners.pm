// Four independent corners: each spindle is held to the chassis by five bars (two
// wishbones and a steering or toe link) and carries its wheel on a revolute joint.
// pmodel_gen makes the 40-row solver AutoMatrix0 from this layout; the geometry only
// has to give the same couplings as a car's file.

[BODY]
name=body
mass=1000.0
inertia=(1800.0,2000.0,500.0)
pos=(0.0,0.35,0.0)

[BODY]
name=fl_spindle
mass=12.0
inertia=(0.25,0.2,0.25)
pos=(-0.7,0.32,-1.3)

[BODY]
name=fl_wheel
mass=22.0
inertia=(1.3,0.75,0.75)
pos=(-0.8,0.32,-1.3)

[BODY]
name=fr_spindle
mass=12.0
inertia=(0.25,0.2,0.25)
pos=(0.7,0.32,-1.3)

[BODY]
name=fr_wheel
mass=22.0
inertia=(1.3,0.75,0.75)
pos=(0.8,0.32,-1.3)

[BODY]
name=rl_spindle
mass=12.0
inertia=(0.25,0.2,0.25)
pos=(-0.7,0.32,1.3)

[BODY]
name=rl_wheel
mass=22.0
inertia=(1.3,0.75,0.75)
pos=(-0.8,0.32,1.3)

[BODY]
name=rr_spindle
mass=12.0
inertia=(0.25,0.2,0.25)
pos=(0.7,0.32,1.3)

[BODY]
name=rr_wheel
mass=22.0
inertia=(1.3,0.75,0.75)
pos=(0.8,0.32,1.3)

[BAR]
name=fl_upper_front
posbody=fl_spindle
negbody=body
pos=(-0.72,0.50,-1.30)
neg=(-0.40,0.52,-1.50)

[BAR]
name=fl_upper_rear
posbody=fl_spindle
negbody=body
pos=(-0.72,0.50,-1.30)
neg=(-0.40,0.52,-1.10)

[BAR]
name=fl_lower_front
posbody=fl_spindle
negbody=body
pos=(-0.74,0.15,-1.30)
neg=(-0.30,0.17,-1.55)

[BAR]
name=fl_lower_rear
posbody=fl_spindle
negbody=body
pos=(-0.74,0.15,-1.30)
neg=(-0.30,0.17,-1.05)

[BAR]
name=fl_steering
posbody=fl_spindle
negbody=body
pos=(-0.70,0.25,-1.15)
neg=(-0.35,0.25,-1.12)

[JOINT&HINGE]
name=fl_axle
posbody=fl_wheel
negbody=fl_spindle
pos=fl_wheel
axis=(1,0,0)

[BAR]
name=fr_upper_front
posbody=fr_spindle
negbody=body
pos=(0.72,0.50,-1.30)
neg=(0.40,0.52,-1.50)

[BAR]
name=fr_upper_rear
posbody=fr_spindle
negbody=body
pos=(0.72,0.50,-1.30)
neg=(0.40,0.52,-1.10)

[BAR]
name=fr_lower_front
posbody=fr_spindle
negbody=body
pos=(0.74,0.15,-1.30)
neg=(0.30,0.17,-1.55)

[BAR]
name=fr_lower_rear
posbody=fr_spindle
negbody=body
pos=(0.74,0.15,-1.30)
neg=(0.30,0.17,-1.05)

[BAR]
name=fr_steering
posbody=fr_spindle
negbody=body
pos=(0.70,0.25,-1.15)
neg=(0.35,0.25,-1.12)

[JOINT&HINGE]
name=fr_axle
posbody=fr_wheel
negbody=fr_spindle
pos=fr_wheel
axis=(1,0,0)

[BAR]
name=rl_upper_front
posbody=rl_spindle
negbody=body
pos=(-0.72,0.50,1.30)
neg=(-0.40,0.52,1.50)

[BAR]
name=rl_upper_rear
posbody=rl_spindle
negbody=body
pos=(-0.72,0.50,1.30)
neg=(-0.40,0.52,1.10)

[BAR]
name=rl_lower_front
posbody=rl_spindle
negbody=body
pos=(-0.74,0.15,1.30)
neg=(-0.30,0.17,1.55)

[BAR]
name=rl_lower_rear
posbody=rl_spindle
negbody=body
pos=(-0.74,0.15,1.30)
neg=(-0.30,0.17,1.05)

[BAR]
name=rl_toe_link
posbody=rl_spindle
negbody=body
pos=(-0.70,0.25,1.45)
neg=(-0.35,0.25,1.48)

[JOINT&HINGE]
name=rl_axle
posbody=rl_wheel
negbody=rl_spindle
pos=rl_wheel
axis=(1,0,0)

[BAR]
name=rr_upper_front
posbody=rr_spindle
negbody=body
pos=(0.72,0.50,1.30)
neg=(0.40,0.52,1.50)

[BAR]
name=rr_upper_rear
posbody=rr_spindle
negbody=body
pos=(0.72,0.50,1.30)
neg=(0.40,0.52,1.10)

[BAR]
name=rr_lower_front
posbody=rr_spindle
negbody=body
pos=(0.74,0.15,1.30)
neg=(0.30,0.17,1.55)

[BAR]
name=rr_lower_rear
posbody=rr_spindle
negbody=body
pos=(0.74,0.15,1.30)
neg=(0.30,0.17,1.05)

[BAR]
name=rr_toe_link
posbody=rr_spindle
negbody=body
pos=(0.70,0.25,1.45)
neg=(0.35,0.25,1.48)

[JOINT&HINGE]
name=rr_axle
posbody=rr_wheel
negbody=rr_spindle
pos=rr_wheel
axis=(1,0,0)
